#pragma once

// The one FreeType library of the process, made on first use and done with at exit. FreeType
// lets one library serve many threads as long as faces are opened and closed one at a time: do
// both under lock(). A face itself is used by one thread at a time (its owner's lock).

#include <mutex>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace zk {

class Freetype
{
public:
    static Freetype& get();

    FT_LibraryRec_* getLibrary() const { return library; }
    // FreeType's error code of the initialisation; 0 when the library is usable.
    int getError() const { return error; }
    bool valid() const { return error == 0 && library != nullptr; }
    std::mutex& lock() { return faceLock; }

    // Face 0 of a file or of bytes in memory (which must outlive the face), under the lock; the
    // FreeType error code (the library's own when it failed to initialise), 0 on success.
    int openFace(const char* path, FT_FaceRec_** face);
    int openFace(const unsigned char* data, long size, FT_FaceRec_** face);
    void closeFace(FT_FaceRec_* face);

    Freetype(const Freetype&) = delete;
    Freetype& operator=(const Freetype&) = delete;

private:
    Freetype();
    ~Freetype();

    int error = 0;
    FT_LibraryRec_* library = nullptr;
    std::mutex faceLock;
};

} // namespace zk
