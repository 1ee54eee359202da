// The icelake vector layer (placeholder).
