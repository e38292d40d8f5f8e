# The loopback release-notes server fixture.
