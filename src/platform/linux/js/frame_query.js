// Body of a function run in the bridge's isolated world of the top frame while a navigation
// waits for its decision; `target` is the URL about to load. The engine does not say which
// frame a navigation is for or who started it, so this answers, as one code:
//   "announced"    the top document announced a navigation to that URL (navigation_watch.js);
//   "frame"        a frame element of the top document (or of a same-origin document or open
//                  shadow root inside it) is set to load that URL: that frame's load;
//   "unannounced"  neither;
//   "noapi"        no frame element loads it, and the engine has no Navigation API to ask.
const withoutFragment = (url) => {
  const hash = url.indexOf('#');
  return hash < 0 ? url : url.slice(0, hash);
};
const wanted = withoutFragment(String(target));
const FRAME_ELEMENTS = 'iframe, frame, object, embed';
const MAX_DEPTH = 8;

const loadsTarget = (element) => {
  const source = element.localName === 'object' ? element.data : element.src;
  return typeof source === 'string' && source !== '' && withoutFragment(source) === wanted;
};

const search = (root, depth) => {
  if (depth > MAX_DEPTH) return false;
  for (const element of root.querySelectorAll(FRAME_ELEMENTS)) {
    if (loadsTarget(element)) return true;
    let inner = null;
    try {
      inner = element.contentDocument;
    } catch (e) {
      inner = null;
    }
    if (inner && search(inner, depth + 1)) return true;
  }
  for (const element of root.querySelectorAll('*')) {
    if (element.shadowRoot && search(element.shadowRoot, depth + 1)) return true;
  }
  return false;
};

if (typeof window.__orvTopAnnounced === 'function' && window.__orvTopAnnounced(wanted)) {
  return 'announced';
}
if (search(document, 0)) return 'frame';
return typeof window.__orvTopAnnounced === 'function' ? 'unannounced' : 'noapi';
