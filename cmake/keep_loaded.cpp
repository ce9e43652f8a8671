// Linked into every program of the sanitizer build: no library is ever unloaded. A library that
// goes before the leak check at exit takes its globals with it, so what it still holds is reported
// as leaked, from an unknown module that no suppression can name.
extern "C" int dlclose(void*) {
    return 0;
}
