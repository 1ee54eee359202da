// The westmere vector layer (placeholder).
