/*
 * Defines the shared fonts as static objects built over byte arrays compiled into the program.
 * initialize() makes the GL data of all five and release() calls each font's own release(), so a
 * font added here must join both lists.
 */
#include "gfx/fonts/ZKFont.h"

// Made at build time by the font baker (gfx/fonts/baker).
#include "builtinBig32.h"
#include "builtinBigNumbers64.h"
#include "builtinSmall12.h"
#include "builtinSmall14.h"
#include "builtinUni9TrueType.h"

namespace zk {

Font Fonts::uni9(builtinUni9TrueType, sizeof(builtinUni9TrueType), 9.0f);
Font Fonts::small12(builtinSmall12, sizeof(builtinSmall12));
Font Fonts::small14(builtinSmall14, sizeof(builtinSmall14));
Font Fonts::big32(builtinBig32, sizeof(builtinBig32));
Font Fonts::bigNumbers64(builtinBigNumbers64, sizeof(builtinBigNumbers64));

void Fonts::initialize()
{
    for (Font* font : { &uni9, &small12, &small14, &big32, &bigNumbers64 })
        font->createGLData();
}

void Fonts::release()
{
    for (Font* font : { &uni9, &small12, &small14, &big32, &bigNumbers64 })
        font->release();
}

} // namespace zk
