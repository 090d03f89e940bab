/*
 * Pads each row piece with zeros and grows a row block's buffer; after each resize it points the
 * block's end and limit at the buffer again.
 */
#include "RowBlock.h"

#include <algorithm>

namespace iqo {

TRowPiece::TRowPiece(std::string_view text) : FText(text), FSize(text.size()) {
    // The zeros let TRowBlock::Append copy kShort bytes at once for a short piece.
    FText.resize(std::max(FSize, kShort), '\0');
}

TRowBlock::TRowBlock(size_t capacity)
    : FText(capacity, '\0'), FEnd(FText.data()), FLimit(FText.data() + FText.size()) {}

void TRowBlock::Grow(size_t n) {
    const size_t size = Size();
    // Doubling keeps repeated growth cheap; resize may move the buffer, so FEnd and FLimit are
    // rebuilt from the saved size.
    FText.resize(std::max(2 * FText.size(), size + n));
    FEnd = FText.data() + size;
    FLimit = FText.data() + FText.size();
}

}  // namespace iqo
