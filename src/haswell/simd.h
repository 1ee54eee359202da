// The haswell vector layer (placeholder).
