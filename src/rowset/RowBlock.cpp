#include "RowBlock.h"

#include <algorithm>

namespace iqo {

TRowBlock::TRowBlock(size_t capacity) : FText(capacity, '\0') {}

void TRowBlock::Grow(size_t n) { FText.resize(std::max(2 * FText.size(), FSize + n)); }

}  // namespace iqo
