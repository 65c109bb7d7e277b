// The animation templates instantiated for StdDef, the only definition in use.
#include "geometry/animation.h"

#include "geometry/animation.tpl.h"

namespace CGS {

// Emits the compiled bodies that the extern template declarations in animation.h promise, so
// sources including only that header can link. Free functions need a line for each trace type,
// with 6, 1 or 2 channels for evaluate. A line added here needs its extern counterpart there, and
// the reverse.
template class AnimatorInstanceA<StdDef>;
template class AnimatableSubInstanceA<StdDef>;
template class AnimatableInstance<StdDef>;
template double getDuration(const AnimatorA<StdDef>&);
template void reverse(AnimatorA<StdDef>&);
template void evaluate(const AnimatorA<StdDef>::ObjectTrace&, double, double (&)[6]);
template void evaluate(const AnimatorA<StdDef>::AcceleratorTrace&, double, double (&)[1]);
template void evaluate(const AnimatorA<StdDef>::WheelTrace&, double, double (&)[2]);
template void updateSlopes(AnimatorA<StdDef>::ObjectTrace&);
template void updateSlopes(AnimatorA<StdDef>::AcceleratorTrace&);
template void updateSlopes(AnimatorA<StdDef>::WheelTrace&);
template void reverse(AnimatorA<StdDef>::ObjectTrace&);
template void reverse(AnimatorA<StdDef>::AcceleratorTrace&);
template void reverse(AnimatorA<StdDef>::WheelTrace&);

} // namespace CGS
