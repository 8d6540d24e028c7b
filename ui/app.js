(function () {
  'use strict';
  const invoke = window.__SHELL__.core.invoke;
  const shellver = document.getElementById('shellver');

  invoke('app_version').then((version) => {
    shellver.textContent = 'v' + version;
  }, () => {});
})();
