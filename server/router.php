<?php
// Router of PHP's built-in server for a development site (see serve.sh): "download.php" runs
// this folder's batch endpoint for the site in DUSK_SITE_DIR; every other GET or HEAD is a static
// file of the site. Nothing else in the site is ever run as PHP.

declare(strict_types=1);

$path = rawurldecode((string)parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH));
if ($path === '/download.php') {
    require __DIR__ . '/download.php';
    return true;
}

function not_found(): never
{
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo "Not found\n";
    exit;
}

$method = $_SERVER['REQUEST_METHOD'] ?? 'GET';
if ($method !== 'GET' && $method !== 'HEAD') {
    http_response_code(405);
    header('Allow: GET, HEAD');
    exit;
}
$site = realpath((string)getenv('DUSK_SITE_DIR'));
if ($site === false || str_contains($path, "\0")) {
    not_found();
}
$file = realpath($site . $path);
if ($file === false || !str_starts_with($file, $site . '/') || !is_file($file)) {
    not_found();
}
// The options the site was published with stay private, as under nginx.
if ($file === $site . '/.publish-options') {
    not_found();
}
$type = match (strtolower(pathinfo($file, PATHINFO_EXTENSION))) {
    'xml' => 'application/xml',
    'bz2' => 'application/x-bzip2',
    default => 'application/octet-stream',
};
header('Content-Type: ' . $type);
header('Content-Length: ' . filesize($file));
header('Cache-Control: no-cache');
if ($method === 'GET') {
    readfile($file);
}
return true;
