import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// Relative asset paths so the built app also works from a sub-folder of the site.
export default defineConfig({
  plugins: [react()],
  base: './',
})
