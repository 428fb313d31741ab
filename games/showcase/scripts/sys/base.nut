// Names the showcase's folder under the application-data folders.
setAppDir("showcase");
