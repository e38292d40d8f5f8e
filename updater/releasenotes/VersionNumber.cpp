// Filled in by the release-notes document work.
