// Toolbar popup: whether the app is reachable, the pause and follow switches, and the panel.
const t = (chave) => chrome.i18n.getMessage(chave);
for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);

const situacao = document.getElementById('situacao');
const pausado = document.getElementById('pausado');
const seguir = document.getElementById('seguir');
const ajuda = document.getElementById('ajuda');

async function atualizar() {
  const s = await chrome.runtime.sendMessage({ tipo: 'situacao' });
  situacao.textContent = t(s.conectada ? 'janela_conectado' : 'janela_desconectado');
  situacao.classList.toggle('ligada', s.conectada);
  pausado.checked = s.pausado;
  seguir.checked = s.seguir;
  ajuda.hidden = s.conectada;
}

pausado.addEventListener('change', () => chrome.storage.local.set({ pausado: pausado.checked }));
seguir.addEventListener('change', () => chrome.storage.local.set({ seguir: seguir.checked }));

// The browser opens the side panel only on a user gesture, and an await before the call
// would lose it: the window id is known before the click.
let idDaJanela = null;
chrome.windows.getCurrent().then((j) => { idDaJanela = j.id; });
document.getElementById('painel').addEventListener('click', () => {
  if (idDaJanela === null) return;
  chrome.sidePanel.open({ windowId: idDaJanela }).then(() => window.close());
});

ajuda.addEventListener('click', () => {
  chrome.tabs.create({ url: chrome.runtime.getURL('pedir.html') });
  window.close();
});

chrome.runtime.sendMessage({ tipo: 'conectar' });
atualizar();
setInterval(atualizar, 1500);
