// The shared module has no source of its own: its code comes whole from the archive voxtra_core.
