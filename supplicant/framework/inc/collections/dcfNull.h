// Tag types that name which of an element's links a container uses.
#pragma once

template <int N>
struct dcfNull {};

struct dcfBBTNull {};
