// Blowfish's initial P-array and S-boxes: the fractional hexadecimal digits
// of pi, P first, then S-box 0 to 3, 32 bits at a time.
#pragma once

#include <cstdint>

namespace xan {

extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

}  // namespace xan
