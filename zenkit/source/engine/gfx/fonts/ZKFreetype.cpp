/*
 * Keeps one FreeType library in a function-local static, built on the first get() and torn down at
 * exit. Faces are opened and closed under one mutex. A failed initialisation leaves the library
 * null, and both openFace() forms then return an error and a null face.
 */
#include "gfx/fonts/ZKFreetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace zk {

Freetype& Freetype::get()
{
    static Freetype instance;
    return instance;
}

Freetype::Freetype()
{
    error = FT_Init_FreeType(&library);
    if (error != 0)
        library = nullptr;
}

Freetype::~Freetype()
{
    if (library)
        FT_Done_FreeType(library);
}

// Takes the non-recursive faceLock itself, so a caller already holding lock() would deadlock; the
// same goes for closeFace().
int Freetype::openFace(const char* path, FT_FaceRec_** face)
{
    *face = nullptr;
    if (!valid())
        return error != 0 ? error : FT_Err_Invalid_Library_Handle;
    std::lock_guard<std::mutex> guard(faceLock);
    const FT_Error result = FT_New_Face(library, path, 0, face);
    if (result != 0)
        *face = nullptr;
    return result;
}

int Freetype::openFace(const unsigned char* data, long size, FT_FaceRec_** face)
{
    *face = nullptr;
    if (!valid())
        return error != 0 ? error : FT_Err_Invalid_Library_Handle;
    if (!data || size <= 0)
        return FT_Err_Invalid_Argument;
    std::lock_guard<std::mutex> guard(faceLock);
    const FT_Error result = FT_New_Memory_Face(library, data, size, 0, face);
    if (result != 0)
        *face = nullptr;
    return result;
}

void Freetype::closeFace(FT_FaceRec_* face)
{
    if (!face)
        return;
    std::lock_guard<std::mutex> guard(faceLock);
    FT_Done_Face(face);
}

} // namespace zk
