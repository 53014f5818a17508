import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The desktop web view is Chromium 102.
    target: 'chrome102',
    cssTarget: 'chrome102',
    sourcemap: false,
    // Chromium 102 has native modulepreload; the polyfill would only add bytes.
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'jsdom',
  },
});
