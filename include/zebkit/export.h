// SPDX-License-Identifier: MIT
/// @file
/// What the shared library shows of itself. It is built with hidden visibility: only names
/// declared under ZEBKIT_EXPORT (the namespaces of the installed headers) are in its
/// dynamic symbol table, so its internals can change without changing its ABI.
#pragma once

/// Marks a namespace of the installed headers (`namespace zebkit ZEBKIT_EXPORT {`), or a class
/// or function, as part of the library's ABI.
#define ZEBKIT_EXPORT __attribute__((visibility("default")))
