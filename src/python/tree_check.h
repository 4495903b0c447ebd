#pragma once
// The shape every tree parseModule accepts must have, checked in one walk: used by the
// fuzz target and the differential test, so both hold trees to the same rules.

#include "ast.h"

#include <string>

namespace py {

// The first way `tree` breaks its shape, in words, or an empty string when it has none:
// indices (children, names, targets, docstring ranges) in range, every node reached once,
// the Module at the root, each child's lines inside its parent's (the Module's excepted)
// and after its previous sibling's last line, and no more body statements than children.
std::string treeShapeProblem(const Tree &tree);

}  // namespace py

namespace py {

// The first way two trees differ, in words, or an empty string when they hold the same
// statements: kinds, flags, lines, names, targets, body counts and docstring ranges, node
// by node from the root (the order of their vectors aside), and the recovered mark.
std::string treeDifference(const Tree &a, const Tree &b);

}  // namespace py
