// The host of the precompiled header of plain C++ targets: a unit of its own, nothing else.
