# The base module's files, one per concern: the native and the web build both take them from here.
set(KVN_BASE_MODULE_FILES base_module.cpp files.cpp huge_pages.cpp library.cpp log.cpp memory.cpp
    packing.cpp paths.cpp resolve.cpp timer.cpp)
