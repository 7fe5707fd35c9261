// FFmpeg's libraries (and the x264 library behind one of its encoders) are not built with
// ThreadSanitizer: their reference counts and thread pools synchronise through atomics it cannot
// see, so a copy made on one of their threads and the free of that buffer on ours look like a race.
// Accesses made inside those libraries are left out; ours are all still checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libavcodec.so\n"
           "called_from_lib:libavformat.so\n"
           "called_from_lib:libavutil.so\n"
           "called_from_lib:libswscale.so\n"
           "called_from_lib:libx264.so\n";
}
