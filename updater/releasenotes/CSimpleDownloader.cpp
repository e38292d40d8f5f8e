// Filled in by the downloader work.
