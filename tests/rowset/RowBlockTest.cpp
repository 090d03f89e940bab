#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rowset/RowBlock.h"

using namespace iqo;

namespace {

enum class TWay { Appended, InRoom, AsRowPiece };

// Pieces appended, written into room and appended as row pieces (short, at the bound and
// long), across growths from several first capacities: the text is every piece in order, and
// clearing keeps the room for the next block.
TEST(RowBlockTest, HoldsEveryPieceAcrossGrowth) {
    const std::vector<std::string> pieces{"\r    <z:row", " ID='", std::string(1000, 'x'), "", "' />",
                                          std::string(TRowPiece::kShort - 1, 'a'), std::string(TRowPiece::kShort, 'b'),
                                          std::string(TRowPiece::kShort + 1, 'c'), std::string(70000, 'y'), "z"};
    for (const size_t capacity : {size_t{0}, size_t{1}, size_t{5}, size_t{64}, size_t{1} << 20}) {
        for (const TWay way : {TWay::Appended, TWay::InRoom, TWay::AsRowPiece}) {
            TRowBlock block(capacity);
            std::string expected;
            for (int round = 0; round < 2; ++round) {
                block.Clear();
                expected.clear();
                for (const std::string& piece : pieces) {
                    if (way == TWay::InRoom) {
                        // More room than is used, as the number forms ask for.
                        char* p = block.Room(piece.size() + 48);
                        std::memcpy(p, piece.data(), piece.size());
                        block.Commit(p + piece.size());
                    } else if (way == TWay::AsRowPiece) {
                        block.Append(TRowPiece(piece));
                    } else {
                        block.Append(piece);
                    }
                    expected += piece;
                    ASSERT_EQ(block.Size(), expected.size()) << capacity;
                }
                EXPECT_EQ(block.Text(), expected) << "capacity " << capacity << " way " << static_cast<int>(way);
            }
        }
    }
}

}  // namespace
