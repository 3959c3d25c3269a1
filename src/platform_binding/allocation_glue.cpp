// Loader glue: the library's own global allocation functions, every form going to the loader's
// default allocator. The linker version script keeps them local, so this library's code binds to
// them.
#include "ll/memory_operators.inl"

// NOLINTNEXTLINE(readability-identifier-naming): the loader looks this name up, spelled so.
extern "C" [[gnu::visibility("default"), gnu::used]] const int ll_memory_operator_overrided = 0;
