// Anchor source for libraries assembled from static archives.
