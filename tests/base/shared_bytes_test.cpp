// Shared bytes: a vector is taken over in place, parts and copies keep their
// owner alive, and equality is by content wherever the bytes lie.
#include "base/shared_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ivz {
namespace {

using Vector = std::vector<std::uint8_t>;

// The address is noted before the move, since `bytes` gives up its buffer there. Finding it again
// in `shared` shows that the megabyte was not copied.
TEST(SharedBytesTest, AVectorIsTakenOverWithoutACopy) {
  Vector bytes(1 << 20, 7);
  const auto* storage = bytes.data();
  const SharedBytes shared(std::move(bytes));
  EXPECT_EQ(shared.data(), storage);
  EXPECT_EQ(shared.size(), 1u << 20);
}

TEST(SharedBytesTest, PartsAndCopiesKeepTheOwnerAlive) {
  auto owner = std::make_shared<Vector>(Vector{1, 2, 3, 4, 5});
  // A weak pointer does not count as a holder, so it expires exactly when the last SharedBytes
  // lets the vector go.
  const std::weak_ptr<Vector> watch = owner;
  SharedBytes whole(owner, *owner);
  owner.reset();
  // The arguments are an offset and a length: part(1, 3) of 1, 2, 3, 4, 5 is 2, 3, 4.
  SharedBytes middle = whole.part(1, 3);
  whole = SharedBytes();
  ASSERT_FALSE(watch.expired()) << "a part holds its owner";
  EXPECT_EQ(middle.to_vector(), (Vector{2, 3, 4}));
  EXPECT_EQ(middle.part(3, 0).size(), 0u);
  SharedBytes copy = middle;
  EXPECT_EQ(copy.data(), middle.data());
  middle = SharedBytes();
  ASSERT_FALSE(watch.expired()) << "a copy holds it too";
  copy = SharedBytes();
  EXPECT_TRUE(watch.expired()) << "the last holder lets it go";
}

TEST(SharedBytesTest, EqualityIsByContent) {
  const SharedBytes a(Vector{1, 2});
  EXPECT_EQ(a, SharedBytes(Vector{1, 2}));
  EXPECT_NE(a, SharedBytes(Vector{1, 3}));
  EXPECT_NE(a, SharedBytes(Vector{1}));
  EXPECT_EQ(SharedBytes(), SharedBytes(Vector{}));
}

TEST(SharedBytesDeathTest, APartOutsideItsBytesIsABrokenInvariant) {
  const SharedBytes bytes(Vector{1, 2, 3});
  // Offset 2 plus length 2 ends at 4, past the three bytes. Offset 4 fails even with length 0,
  // while an empty part exactly at the end is allowed.
  EXPECT_DEATH(bytes.part(2, 2), "a part outside its bytes");
  EXPECT_DEATH(bytes.part(4, 0), "a part outside its bytes");
}

}  // namespace
}  // namespace ivz
