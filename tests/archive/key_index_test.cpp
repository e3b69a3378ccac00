#include "archive/key_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace halvint {
namespace {

using test::Bytes;
using Entries = std::vector<std::pair<Bytes, std::int32_t>>;

RecordKey K(const Bytes& b) {
  RecordKey k;
  std::memcpy(k.bytes, b.data(), 16);
  return k;
}

// Sixteen bytes from a leading run and a fill byte for the rest.
Bytes Lead(std::initializer_list<std::uint8_t> lead, std::uint8_t fill) {
  Bytes b(lead);
  b.resize(16, fill);
  return b;
}

Bytes Last(std::uint8_t last) {
  Bytes b(16, 0x00);
  b[15] = last;
  return b;
}

Entries Walk(const KeyIndex& index) {
  Entries out;
  index.Traverse([&](const RecordKey& k, std::int32_t offset) { out.emplace_back(Bytes(k.bytes, k.bytes + 16), offset); });
  return out;
}

// Lexicographic order of byte vectors: the unsigned byte-wise order, kept
// apart from the code under test.
Entries Sorted(const std::map<Bytes, std::int32_t>& model) { return Entries(model.begin(), model.end()); }

TEST(KeyIndexTest, OrderPairs) {
  struct Row {
    const char* name;
    Bytes smaller, larger;
  } rows[] = {
      {"first byte 0x00 FF.. before 0x01 00..", Lead({0x00}, 0xFF), Lead({0x01}, 0x00)},
      {"0x7F FF.. before 0x80 00..", Lead({0x7F}, 0xFF), Lead({0x80}, 0x00)},
      {"00 01 00.. before 01 00 00.., unlike little-endian words", Lead({0x00, 0x01}, 0x00), Lead({0x01}, 0x00)},
      {"00 00 00 02 before 01 00 00 00", Lead({0x00, 0x00, 0x00, 0x02}, 0x00), Lead({0x01, 0x00, 0x00, 0x00}, 0x00)},
      {"only the last byte differs", Last(0x7F), Last(0x80)},
      {"byte 7 outweighs all of bytes 8..15", Lead({0, 0, 0, 0, 0, 0, 0, 0x00}, 0xFF),
       Lead({0, 0, 0, 0, 0, 0, 0, 0x01}, 0x00)},
      {"the first eight equal: byte 8 decides, unsigned", Lead({1, 2, 3, 4, 5, 6, 7, 8, 0x7F}, 0xFF),
       Lead({1, 2, 3, 4, 5, 6, 7, 8, 0x80}, 0x00)},
      {"all zero before the smallest other key", Bytes(16, 0x00), Last(0x01)},
      {"the largest key last", Last(0xFF), Bytes(16, 0xFF)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(K(row.smaller) < K(row.larger));
    EXPECT_FALSE(K(row.larger) < K(row.smaller));
    EXPECT_FALSE(K(row.smaller) < K(row.smaller));
    // In bulk, unsettled and settled, and through the overflow of an index
    // settled before the keys were set.
    for (int when : {0, 1, 2}) {
      KeyIndex index;
      if (when == 2) index.Settle();
      index.SetOffset(K(row.larger), 1);
      index.SetOffset(K(row.smaller), 2);
      if (when == 1) index.Settle();
      EXPECT_EQ(Walk(index), (Entries{{row.smaller, 2}, {row.larger, 1}}));
    }
  }
}

TEST(KeyIndexTest, LaterOffsetOfADuplicateWinsAndCountsOnce) {
  const Bytes a = test::Key(0x10), b = test::Key(0x20), c = test::Key(0x05);
  KeyIndex index;
  index.SetOffset(K(a), 0);
  index.SetOffset(K(b), 10);
  index.SetOffset(K(a), 20);
  index.SetOffset(K(a), 30);
  index.SetOffset(K(b), 40);
  // The same answers before and after the bulk load ends.
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled" : "not settled");
    if (settled) index.Settle();
    EXPECT_EQ(index.Size(), 2u);
    std::int32_t offset = -1;
    EXPECT_TRUE(index.Find(K(a), &offset));
    EXPECT_EQ(offset, 30);
    EXPECT_TRUE(index.Find(K(b), &offset));
    EXPECT_EQ(offset, 40);
    EXPECT_FALSE(index.Contains(K(c)));
    EXPECT_EQ(Walk(index), (Entries{{a, 30}, {b, 40}}));
    EXPECT_EQ(index.Settled(), settled) << "a lookup changed the index";
  }

  // Once settled: replacing keeps the size, a new key adds one, in order.
  std::int32_t offset = -1;
  index.SetOffset(K(a), 50);
  EXPECT_EQ(index.Size(), 2u);
  index.SetOffset(K(c), 60);
  index.SetOffset(K(c), 70);
  EXPECT_EQ(index.Size(), 3u);
  EXPECT_TRUE(index.Find(K(c), &offset));
  EXPECT_EQ(offset, 70);
  EXPECT_FALSE(index.Find(K(test::Key(0x06)), &offset));
  EXPECT_EQ(Walk(index), (Entries{{c, 70}, {a, 50}, {b, 40}}));
}

TEST(KeyIndexTest, ClearedAndRefilledGivesTheSameTraversalAsANewIndex) {
  // Bulk entries, then after a query: a new key, a replaced bulk entry and a
  // replaced overflow entry.
  const std::vector<Bytes> keys = {test::Key(0x80),      test::Key(0x00, 0x01), Last(0x01),
                                   test::Key(0x7F, 0xFF), test::Key(0x80),       Bytes(16, 0xFF),
                                   Bytes(16, 0x00),       Last(0x01),            Bytes(16, 0x00)};
  auto fill = [&](KeyIndex& index) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      index.SetOffset(K(keys[i]), static_cast<std::int32_t>(i * 100));
      if (i == 2) index.Settle();
    }
  };
  KeyIndex fresh, reused;
  fill(fresh);
  fill(reused);
  const Entries expected = {{Bytes(16, 0x00), 800},       {Last(0x01), 700},        {test::Key(0x00, 0x01), 100},
                            {test::Key(0x7F, 0xFF), 300}, {test::Key(0x80), 400}, {Bytes(16, 0xFF), 500}};
  EXPECT_EQ(Walk(fresh), expected);

  reused.Clear();
  EXPECT_FALSE(reused.Settled());
  EXPECT_EQ(reused.Size(), 0u);
  EXPECT_FALSE(reused.Contains(K(keys[0])));
  EXPECT_TRUE(Walk(reused).empty());
  fill(reused);
  EXPECT_EQ(Walk(reused), expected);
  EXPECT_EQ(reused.Size(), 6u);
}

// Sets, settles, lookups, traversals and clears in a fixed pseudo-random mix,
// checked after every step against an ordered map of byte strings.
TEST(KeyIndexTest, MixedOperationsAgreeWithAnOrderedMap) {
  std::mt19937 random(20261216);
  std::vector<Bytes> pool;
  for (int i = 0; i < 60; ++i) {
    Bytes k(16, static_cast<std::uint8_t>(random() % 3 == 0 ? 0x00 : 0xFF));
    k[random() % 16] = static_cast<std::uint8_t>(random());
    k[random() % 16] = static_cast<std::uint8_t>(random());
    pool.push_back(k);
  }
  KeyIndex index;
  KeyIndex::Cursor cursor(index);  // kept across clears and settles, asked in any order
  std::map<Bytes, std::int32_t> model;
  for (int step = 0; step < 20000; ++step) {
    const Bytes& key = pool[random() % pool.size()];
    unsigned action = random() % 100;
    if (action < 60) {
      std::int32_t offset = static_cast<std::int32_t>(random() & 0x7FFFFFFF);
      index.SetOffset(K(key), offset);
      model[key] = offset;
    } else if (action < 90) {
      std::int32_t offset = -1;
      bool found = index.Find(K(key), &offset);
      ASSERT_EQ(found, model.count(key) == 1) << "step " << step;
      if (found) {
        ASSERT_EQ(offset, model[key]) << "step " << step;
      }
      ASSERT_EQ(index.Contains(K(key)), found);
      ASSERT_EQ(cursor.Contains(K(key)), found) << "step " << step;
    } else if (action < 96) {
      ASSERT_EQ(index.Size(), model.size()) << "step " << step;
      ASSERT_EQ(Walk(index), Sorted(model)) << "step " << step;
    } else if (action < 98) {
      index.Settle();
    } else {
      index.Clear();
      model.clear();
    }
  }
  EXPECT_EQ(Walk(index), Sorted(model));
}

// Indexes as large as an archive's, built in bulk and settled once: keys
// spread over every first two bytes, keys crowded into a few of them (one
// bucket holding thousands, others one key), and keys set several times,
// where the last offset set must win whatever the order of distribution.
TEST(KeyIndexTest, LargeBulkIndexesAgreeWithAnOrderedMap) {
  std::mt19937 random(17);
  for (int shape = 0; shape < 3; ++shape) {
    SCOPED_TRACE(shape);
    KeyIndex index;
    std::map<Bytes, std::int32_t> model;
    std::vector<Bytes> earlier;
    const int n = 70000;
    index.Reserve(n);
    for (int i = 0; i < n; ++i) {
      Bytes k(16);
      for (std::uint8_t& b : k) b = static_cast<std::uint8_t>(random());
      if (shape == 1) k[0] = k[1] = static_cast<std::uint8_t>(random() % 3);  // three crowded buckets
      if (shape == 2 && !earlier.empty() && random() % 4 == 0) k = earlier[random() % earlier.size()];
      earlier.push_back(k);
      std::int32_t offset = static_cast<std::int32_t>(i * 7 + 1);
      index.SetOffset(K(k), offset);
      model[k] = offset;
    }
    index.Settle();
    ASSERT_EQ(index.Size(), model.size());
    ASSERT_EQ(Walk(index), Sorted(model));
    for (int probe = 0; probe < 1000; ++probe) {
      const Bytes& k = earlier[random() % earlier.size()];
      std::int32_t offset = -1;
      ASSERT_TRUE(index.Find(K(k), &offset));
      ASSERT_EQ(offset, model[k]);
    }
  }
}

// A cursor remembers where its last lookup ended; every order of asking must
// still find exactly what is there, including keys appended meanwhile.
TEST(KeyIndexTest, LookupsInAnyOrderFindExactlyWhatIsThere) {
  auto key = [](int n) {
    Bytes b(16, 0x00);
    b[13] = static_cast<std::uint8_t>(n >> 16);
    b[14] = static_cast<std::uint8_t>(n >> 8);
    b[15] = static_cast<std::uint8_t>(n);
    return b;
  };
  const int kKeys = 1000;  // even numbers 0 .. 1998 in bulk
  std::vector<std::pair<const char*, std::vector<int>>> orders;
  std::vector<int> ascending, descending, jumps, zigzag, repeated;
  for (int n = -1; n <= 2 * kKeys + 1; ++n) ascending.push_back(n < 0 ? 0 : n);
  descending.assign(ascending.rbegin(), ascending.rend());
  for (int n = 0; n <= 2 * kKeys; n += 97) jumps.push_back(n);
  for (int n = 0; n < 400; ++n) zigzag.push_back(n % 2 == 0 ? 1000 + n : 1000 - n);
  for (int n = 0; n < 6; ++n) repeated.insert(repeated.end(), {500, 500, 501, 499, 1998, 1999, 0});
  orders = {{"ascending", ascending}, {"descending", descending}, {"jumps", jumps},
            {"zigzag", zigzag}, {"repeated", repeated}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.first);
    KeyIndex index;
    std::map<Bytes, std::int32_t> model;
    for (int n = 2 * kKeys - 2; n >= 0; n -= 2) {
      index.SetOffset(K(key(n)), n * 10);
      model[key(n)] = n * 10;
    }
    index.Settle();
    KeyIndex::Cursor cursor(index);
    for (int round = 0; round < 2; ++round) {
      for (int n : order.second) {
        std::int32_t offset = -1;
        bool found = index.Find(K(key(n)), &offset);
        ASSERT_EQ(found, model.count(key(n)) == 1) << "key " << n << ", round " << round;
        ASSERT_EQ(cursor.Contains(K(key(n))), found) << "key " << n << ", round " << round;
        if (found) {
          ASSERT_EQ(offset, model[key(n)]) << "key " << n;
        }
      }
      // Then the odd keys are appended, as a merge would, and everything is asked again.
      for (int n = 1; n < 2 * kKeys + 4; n += 2) {
        index.SetOffset(K(key(n)), n * 10);
        model[key(n)] = n * 10;
      }
    }
    EXPECT_EQ(Walk(index), Sorted(model));
  }
}

}  // namespace
}  // namespace halvint
