// SPDX-License-Identifier: MIT
// The unit that the shared precompiled headers are built for; it holds nothing of its own.
