// Shown when the extension cannot reach its bridge host: tells the person how to install it
// from the app and turns green as soon as the link is up.
const t = (chave) => chrome.i18n.getMessage(chave);
for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
document.title = t('pedir_titulo');

const situacao = document.getElementById('situacao');
const tentar = document.getElementById('tentar');

async function olhar() {
  const s = await chrome.runtime.sendMessage({ tipo: 'situacao' });
  situacao.textContent = t(s.conectada ? 'pedir_pronto' : 'pedir_esperando');
  situacao.classList.toggle('ligada', s.conectada);
  tentar.hidden = s.conectada;
}

tentar.addEventListener('click', async () => {
  await chrome.runtime.sendMessage({ tipo: 'conectar' });
  setTimeout(olhar, 800);
});

olhar();
setInterval(olhar, 2000);
