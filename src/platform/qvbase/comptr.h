#pragma once

#include <memory>

/// A counted reference to a database object: whoever holds one keeps the object alive, also after the host has let
/// it go.
template <class T>
using comptr = std::shared_ptr<T>;
