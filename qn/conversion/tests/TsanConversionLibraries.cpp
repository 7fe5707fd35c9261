// The conversion tests render on llvmpipe and write through FFmpeg's libraries, none of them built
// with ThreadSanitizer: their own threads synchronise through atomics and futexes it cannot see,
// and the shader JIT registers its code frames under libgcc's lock, which it takes and drops
// across the driver's threads. Accesses made inside those libraries are left out; ours are all
// still checked. This list replaces the graphics layer's weak one, so it carries its lines too.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libavcodec.so\n"
           "called_from_lib:libavformat.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libswscale.so\n"
           "called_from_lib:swrast_dri.so\n"
           "called_from_lib:libLLVM\n"
           "deadlock:__register_frame_info_bases\n"
           "deadlock:__deregister_frame_info_bases\n"
           "mutex:__register_frame_info_bases\n"
           "mutex:__deregister_frame_info_bases\n";
}
#endif
