# The release-notes document tests.
