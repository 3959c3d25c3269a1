// Routes this process's global allocation functions to the default allocator, so that memory
// may be allocated in one module and freed in another. Link into every host executable.
#include "ll/memory_operators.inl"
