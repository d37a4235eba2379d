/*
 * Fills a HeaderList, reads it back by walking the curl_slist nodes it hands out, then overwrites
 * the middle entry. Find yields the position that Replace takes, and an empty list shows up as a
 * null head.
 */
#include "http/header_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace anmelden {
namespace {

std::vector<std::string> Entries(HeaderList& list) {
  std::vector<std::string> entries;
  for (curl_slist* node = list.get(); node != nullptr; node = node->next) {
    entries.emplace_back(node->data);
  }
  return entries;
}

TEST(HeaderListTest, LinksItsEntriesInOrderAndRewritesOneInPlace) {
  HeaderList list;
  EXPECT_EQ(list.get(), nullptr);
  list.Assign({"Host: a", "Content-Length: 3", "Accept:"});
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"Host: a", "Content-Length: 3", "Accept:"}));
  // Find takes a prefix and counts from 0, so the second entry gives 1. The test must stop on a
  // miss, as npos would go into Replace.
  std::size_t length = list.Find("Content-Length: ");
  ASSERT_EQ(length, 1u);
  curl_slist* head = list.get();
  // A longer text than the entry had before must not cut the list.
  list.Replace(length, "Content-Length: 123456789012345678901234567890");
  // A head pointer taken before Replace stays the list's head.
  EXPECT_EQ(list.get(), head);
  EXPECT_EQ(Entries(list),
            (std::vector<std::string>{"Host: a", "Content-Length: 123456789012345678901234567890",
                                      "Accept:"}));
  EXPECT_EQ(list.Find("Referer: "), std::string::npos);
  list.Assign({});
  EXPECT_EQ(list.get(), nullptr);
}

}  // namespace
}  // namespace anmelden
