# kvn_gl_enums(DIR): writes DIR/gl_enums.h, the GL enum values of the compiler's GL/gl.h (the
# system does not include that header: its entry points are variables of the same names).
function(kvn_gl_enums dir)
    find_path(KVN_GL_INCLUDE GL/gl.h REQUIRED)
    file(STRINGS ${KVN_GL_INCLUDE}/GL/gl.h defines
         REGEX "^#define GL_[A-Z0-9_]+[ \t]+(0x[0-9A-Fa-f]+|[0-9]+)[ \t]*$")
    list(FILTER defines EXCLUDE REGEX "GL_VERSION_")
    string(REPLACE ";" "\n" defines "${defines}")
    file(WRITE ${dir}/gl_enums.h.tmp "// Generated from GL/gl.h at configure time.\n#pragma once\n${defines}\n")
    configure_file(${dir}/gl_enums.h.tmp ${dir}/gl_enums.h COPYONLY)
endfunction()
