// Owner of the precompiled header the libraries reuse (VT_PCH); a library
// needs a source of its own.
