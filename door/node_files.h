// The names of the host game's files that belong to one node or one player,
// spelt in one place for the visit and the self-check alike.
#pragma once

#include <string>

enum class NodeFile {
  info,         // INFO.<node>: the player on the node, as the host game wrote it
  node_config,  // DOG<node>.CFG: the node's door kit configuration
  notes,        // NOTE.<n>: a player's notes, n from line 1 of INFO.<node>
};

// The file's name for node (or, for notes, player file) `number`.
std::string node_file(NodeFile kind, int number);
