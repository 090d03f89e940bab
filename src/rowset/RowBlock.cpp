#include "RowBlock.h"

#include <algorithm>

namespace iqo {

TRowPiece::TRowPiece(std::string_view text) : FText(text), FSize(text.size()) {
    FText.resize(std::max(FSize, kShort), '\0');
}

TRowBlock::TRowBlock(size_t capacity) : FText(capacity, '\0') {}

void TRowBlock::Grow(size_t n) { FText.resize(std::max(2 * FText.size(), FSize + n)); }

}  // namespace iqo
