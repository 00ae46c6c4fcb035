// Tests of the names of a node's and a player's host files.
#include "door/node_files.h"

#include <gtest/gtest.h>

TEST(NodeFiles, EachKindByItsNumber) {
  const struct {
    NodeFile kind;
    int number;
    const char* name;
  } cases[] = {
      {NodeFile::info, 3, "INFO.3"},          {NodeFile::info, 12, "INFO.12"},
      {NodeFile::node_config, 1, "DOG1.CFG"}, {NodeFile::node_config, 255, "DOG255.CFG"},
      {NodeFile::notes, 0, "NOTE.0"},         {NodeFile::notes, -4, "NOTE.-4"},
  };
  for (const auto& c : cases) EXPECT_EQ(node_file(c.kind, c.number), c.name);
}
