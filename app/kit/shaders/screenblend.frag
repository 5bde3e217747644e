#version 440
// The foreground screened onto the source: each colour channel 1 - (1 - a)(1 - b), mixed in by the
// foreground's alpha, over the source's alpha.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};
layout(binding = 1) uniform sampler2D source;
layout(binding = 2) uniform sampler2D foregroundSource;

void main() {
    vec4 color1 = texture(source, qt_TexCoord0);
    vec4 color2 = texture(foregroundSource, qt_TexCoord0);
    vec3 rgb1 = color1.rgb / max(1.0 / 256.0, color1.a);
    vec3 rgb2 = color2.rgb / max(1.0 / 256.0, color2.a);
    float a = max(color1.a, color1.a * color2.a);
    vec3 screened = 1.0 - (vec3(1.0) - rgb1) * (vec3(1.0) - rgb2);
    fragColor = vec4(mix(rgb1, screened, color2.a) * a, a) * qt_Opacity;
}
