// Horizontal blur pass, vertex stage: the matrices are identity, so position and texture
// coordinate 0 go through unchanged.
#version 110

void main()
{
    gl_Position = gl_Vertex;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
