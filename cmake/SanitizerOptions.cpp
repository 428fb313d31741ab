// The sanitizer configuration's own defaults, compiled into each of its programs; the
// environment's ASAN_OPTIONS still overrides any of them.
//
// intercept_tls_get_addr=0: the leak checker's runtime (clang 14's) guesses where a block of
// thread-local storage that the dynamic loader allocated for a library opened at run time
// (Mesa's driver under the OpenGL back end) begins: when the block's address lies 16 bytes past
// a page boundary it reads the 16 bytes before it as a header of the C library's. In the
// sanitizer's heap those bytes are the allocator's own chunk header, so about one run in 256 the
// checker took a small number for the block's start and crashed scanning from there at exit
// ("Tracer caught signal 11"). Without the interception the blocks are not tracked apart, and
// nothing is lost to the checker: a thread's block list is reached from the thread's own static
// storage, which it scans, and each block is a heap allocation it then scans as reachable.
// The checker has still been seen to crash the same way, rarely, with the option (a game process
// with Mesa's threads, the same small address): the showcase's OpenGL test plays such a scene
// again (games/showcase/tests/gl.sh).

extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
