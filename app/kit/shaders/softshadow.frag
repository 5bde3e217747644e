#version 440
// One pass of a Gaussian blur of the source's alpha along `dirstep` (one texel across or down),
// `kernelRadius` texels each way, weighted by `deviation`; the result is `color` at the blurred alpha.
// Run across and then down, it gives a soft shadow of the source. `window` maps this item's texture
// coordinates onto the source's (offset in xy, scale in zw): the first pass covers more than its
// source, so the blur has room, and reads nothing outside it.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 dirstep;
    vec4 color;
    vec4 window;
    float deviation;
    float kernelRadius;
};
layout(binding = 1) uniform sampler2D source;

float alphaAt(vec2 at) {
    vec2 inSource = window.xy + at * window.zw;
    vec2 inside = step(vec2(0.0), inSource) * step(inSource, vec2(1.0));
    return texture(source, inSource).a * inside.x * inside.y;
}

void main() {
    int taps = int(kernelRadius);
    float spread = 2.0 * deviation * deviation;
    float total = 0.0;
    float alpha = 0.0;
    for (int i = -taps; i <= taps; ++i) {
        float offset = float(i);
        float weight = exp(-offset * offset / spread);
        total += weight;
        alpha += weight * alphaAt(qt_TexCoord0 + dirstep * offset);
    }
    fragColor = color * clamp(alpha / total, 0.0, 1.0) * qt_Opacity;
}
