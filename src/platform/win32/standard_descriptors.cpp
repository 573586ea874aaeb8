/*
 * TakeClosedStandardDescriptors does nothing on Windows; its body is empty.
 */
#include "platform/standard_descriptors.h"

namespace ostrel {

void TakeClosedStandardDescriptors() {}

} // namespace ostrel
