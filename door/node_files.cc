// The names of a node's and a player's host files; see node_files.h.
#include "door/node_files.h"

std::string node_file(NodeFile kind, int number) {
  const std::string n = std::to_string(number);
  switch (kind) {
    case NodeFile::info:
      return "INFO." + n;
    case NodeFile::node_config:
      return "DOG" + n + ".CFG";
    case NodeFile::notes:
      return "NOTE." + n;
  }
  return "";
}
