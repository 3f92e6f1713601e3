// Serves the built page (build-web/page) on localhost only, for trying it and for the browser
// tests: node web/serve.js [folder] [port]. Prints the address once it listens.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png',
};

function serve(folder, port = 0) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const name = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store'});
      response.end(bytes);
    });
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

module.exports = {serve};

if (require.main === module) {
  const folder = process.argv[2] || path.join(__dirname, '..', 'build-web', 'page');
  const port = Number(process.argv[3] || 8080);
  serve(folder, port).then((server) => {
    console.log(`VORL Image Viewer in the browser: http://127.0.0.1:${server.address().port}/`);
    console.log('Ctrl+C stops it.');
  });
}
