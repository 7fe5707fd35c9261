#include "effectlibrary/shaders/ZKInterlaceShaders.h"

namespace zk {

const char* const fsInterlace = R"GLSL(#version 410
uniform sampler2D evenField;
uniform sampler2D oddField;
uniform float height;
in vec2 uv1;
out vec4 fragColor0;

void main()
{
    float row = floor(uv1.y * height);
    if (mod(row, 2.0) == 0.0)
        fragColor0 = texture(evenField, uv1);
    else
        fragColor0 = texture(oddField, uv1);
}
)GLSL";

const char* const fsDeinterlace = R"GLSL(#version 410
uniform sampler2D inputTexture;
uniform int evenOffset;
uniform int oddOffset;
uniform int lastRow;
uniform int lastColumn;
out vec4 fragColor0;

void main()
{
    int x = int(gl_FragCoord.x);
    int y = int(gl_FragCoord.y);
    int odd = y % 2;
    // An odd height fetches one row past the last for its last row: that row repeats instead.
    int source = clamp(y + evenOffset * (1 - odd) + oddOffset * odd, 0, lastRow);
    fragColor0 = texelFetch(inputTexture, ivec2(min(x, lastColumn), source), 0);
}
)GLSL";

} // namespace zk
