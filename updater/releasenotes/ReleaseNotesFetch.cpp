// Filled in by the fetch work.
