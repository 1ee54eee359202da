}  // namespace fallback
}  // namespace tarnwick
